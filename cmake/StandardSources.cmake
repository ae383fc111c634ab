# The library's sources, by layer.
set(STANDARD_SOURCES
  src/system/Byte.cpp
  src/system/DateTime.cpp
  src/system/Exception.cpp
  src/system/Object.cpp
  src/system/String.cpp
  src/system/UnicodeIcu.cpp
  src/system/StringArray.cpp
  src/host/CaseFold.cpp
  src/host/Accounts.cpp
  src/host/Components.cpp
  src/host/ContainedPath.cpp
  src/host/DrivePaths.cpp
  src/host/Environment.cpp
  src/host/EnvironmentWrapper.cpp
  src/host/FrameSocket.cpp
  src/host/HiveCache.cpp
  src/host/HostError.cpp
  src/host/KeyPath.cpp
  src/host/LinuxAccounts.cpp
  src/host/NameService.cpp
  src/host/LinuxEnvironment.cpp
  src/host/LinuxFiles.cpp
  # national-language support
  src/host/LocaleData.cpp
  src/host/LocaleName.cpp
  src/host/WindowsPictureConversion.cpp
  src/host/WindowsPictureFormat.cpp
  src/host/LinuxLocaleService.cpp
  # drives and access rights
  src/host/HostVolumes.cpp
  src/host/WindowsPath.cpp
  src/host/LinuxDriveService.cpp
  src/host/LinuxSecurityService.cpp
  # named objects shared between processes
  src/host/LinuxFileAttributes.cpp
  src/host/LinuxGuid.cpp
  src/host/LinuxSyncService.cpp
  src/host/LinuxHives.cpp
  src/host/MachineConfigCache.cpp
  src/host/SystemErrors.cpp
  src/host/HiveFiles.cpp
  src/host/HiveStorageVfs.cpp
  src/host/Logind.cpp
  src/host/MachineConfig.cpp
  src/host/ModulePath.cpp
  src/host/Prefix.cpp
  src/host/RegistryHive.cpp
  src/host/RegistryWriterClient.cpp
  src/host/RegistryWriterProtocol.cpp
  src/host/ResourceModule.cpp
  src/host/SqliteDatabase.cpp
  src/host/SqliteHive.cpp
  src/host/SystemInfo.cpp
  src/host/Thread.cpp
  src/host/Token.cpp
  src/host/User32.cpp
  src/host/NationTable.cpp
  src/host/UserGeo.cpp
  src/win32/RegistryKey.cpp
  src/io/DirectoryInfo.cpp
  src/frame/LoadResourceString.cpp
  src/frame/ResourceModuleHandle.cpp
  src/frame/TemplateFormat.cpp
  src/trouble/EndUserTroubleExpression.cpp
  src/trouble/TroubleTable.cpp
  src/registry/LtdUserSupportRegistryKey.cpp
  src/registry/VistaSupportRegistryKey.cpp
  src/registry/WriterArguments.cpp
  src/utility/AccountQueries.cpp
  src/utility/MachineQueries.cpp
  src/utility/StandardUtility.cpp
  # suite folders
  src/utility/SuiteFolders.cpp
  src/utility/FolderAccess.cpp
  src/utility/FolderRegistry.cpp
  src/utility/RecordingFolders.cpp
  src/utility/SharedFolders.cpp
  src/module/FolderSupport.cpp
  # drive classes, folder preparation and access rights
  src/utility/DriveClasses.cpp
  src/utility/FolderPreparation.cpp
  src/utility/DriveOperations.cpp
  # error-info log
  src/utility/ErrorInfoLog.cpp
  src/utility/RecordErrorInfoImpl.cpp
  src/utility/ErrorInfoRecording.cpp
  # version, identifiers and auxiliary data
  src/utility/AuxiliaryData.cpp
  src/configuration/StandardConfiguration.cpp
  # configuration and nation table
  src/configuration/NationToCountryCode.cpp
  src/translator/StandardExpressionTranslator2.cpp
  # dates, times, durations, sizes and rates
  src/translator/DatePictures.cpp
  src/translator/TranslatorSupport.cpp
  src/translator/DateTexts.cpp
  src/translator/QuantityTexts.cpp
  # channel, application and code texts, tables, station text
  src/translator/LabelTable.cpp
  src/translator/StationTextFormat.cpp
  src/translator/ChannelTexts.cpp
  src/translator/CodeTables.cpp
  src/translator/StationText.cpp
  src/platform/ReentrantDetection.cpp
  src/platform/VersionCache.cpp
  src/platform/VistaUtility.cpp
  src/module/Factories.cpp
  src/module/ModuleEntry.cpp
  src/module/SourceFileRegistrars.cpp
  src/module/CommandSupport.cpp
)
